call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniRenameSection('Printer', 'Output', 'settings.ini')  /* 0: renamed */
say IniRenameSection('Output', 'DISPLAY', 'settings.ini')  /* -1: taken */
say IniError()
call charout , changestr('0d'x, charin('settings.ini', 1, chars('settings.ini')), '')
