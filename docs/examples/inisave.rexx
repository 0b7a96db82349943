call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('Printer', 'settings.ini')
call IniSet 'Name', 'lp1', h
say IniSave(h)                   /* 0: merged into settings.ini */
say IniSave(h, 'printer.ini')    /* 0: printer.ini created with this section */
say IniSave(h, 'no/such/dir/x.ini')   /* -1: not written */
say IniSave(99)                  /* -1: no open section has handle 99 */
call charout , changestr('0d'x, charin('printer.ini', 1, chars('printer.ini')), '')
