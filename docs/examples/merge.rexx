call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('Display', 'merge.ini')
call IniSet 'Colour', 'blue', h   /* only the value of its line changes */
call IniDel 'Size', h             /* its line goes */
call IniSet 'Italic', 'no', h     /* added at the end of the section */
say IniSave(h)
data = charin('merge.ini', 1, chars('merge.ini'))
call charout , changestr('0d0a'x, data, '<CR LF>'||'0a'x)
