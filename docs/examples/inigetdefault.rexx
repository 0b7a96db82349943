call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniGet('Colour', 'Display', 'settings.ini', 'black')  /* red */
say IniGet('Italic', 'Display', 'settings.ini', 'no')     /* absent: no */
say IniGet('Speed', 'Network', 'settings.ini', 100)       /* no section: 100 */
say IniGet('Speed', 'Network', 'missing.ini', 100)        /* no file: 100 */
h = IniOpen('Printer', 'settings.ini')
say IniGet('Name', h, , 'lp9')                            /* lp0 */
say IniGet('Tray', h, , 1)                                /* absent: 1 */
call IniClose h
say IniGet('Name', h, , 'lp9')                            /* closed: lp9 */
