call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniBool('Bold', 'Display', 'settings.ini')     /* yes: 1 */
say IniBool('Duplex', 'Printer', 'settings.ini')   /* off: 0 */
say IniBool('Italic', 'Display', 'settings.ini')   /* absent: -1 */
italic = IniBool('Italic', 'Display', 'settings.ini')
if italic = -1 then italic = 0                     /* a default of your own */
say italic
