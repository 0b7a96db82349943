call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniOpen('Display', 'settings.ini')            /* a handle */
say IniOpen('Display', 'settings.ini')            /* a second, independent copy */
say IniOpen('Network', 'settings.ini')            /* no such section */
say IniOpen('Network', 'settings.ini', 'create')  /* a new, empty section */
say IniOpen('Display', 'missing.ini')             /* no such file */
