call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniDelSection('display', 'settings.ini')   /* 0: removed */
say IniDelSection('Display', 'settings.ini')   /* 0: no longer there */
say IniDelSection('Display')                   /* -5: needs two arguments */
call charout , changestr('0d'x, charin('settings.ini', 1, chars('settings.ini')), '')
