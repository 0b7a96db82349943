call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('Display', 'settings.ini')
call IniSet 'Colour', 'blue', h     /* changed in memory only */
say IniClose(h)                     /* forgotten, not saved */
say '['IniGet('Colour', h)']'       /* the handle names nothing now */
say IniGet('Colour', 'Display', 'settings.ini')
