call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniDel('Bold', 'Display', 'settings.ini')   /* 0: deleted and saved */
say IniBool('Bold', 'Display', 'settings.ini')  /* -1: no such key now */
h = IniOpen('Printer', 'settings.ini')
say IniDel('Duplex', h)                         /* 0: in memory */
say IniSave(h)                                  /* 0: the line is gone from the file */
