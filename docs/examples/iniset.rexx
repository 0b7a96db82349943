call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniSet('Size', '12', 'Display', 'settings.ini')  /* 0: saved */
say IniGet('Size', 'Display', 'settings.ini')
h = IniOpen('Printer', 'settings.ini')
say IniSet('Tray', '2', h)                           /* 0: in memory */
say IniSave(h)                                       /* 0: now in the file */
say IniSet('Size', '12', 'Display', 'no/such/dir/x.ini')   /* -1: not written */
