call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniBegin('settings.ini')                       /* 0: begun */
call IniSet 'Colour', 'blue', 'Display', 'settings.ini'
call IniSet 'Duplex', 'on', 'Printer', 'settings.ini'
say IniGet('Colour', 'Display', 'settings.ini')     /* the copy: blue */
say IniCommit('settings.ini')                      /* 0: one write */
say IniCommit('settings.ini')                      /* -1: none begun */
call charout , changestr('0d'x, charin('settings.ini', 1, chars('settings.ini')), '')
