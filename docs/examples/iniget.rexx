call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('Display', 'settings.ini')
say IniGet('Colour', h)                           /* red */
say IniGet('colour', 'Display', 'settings.ini')   /* names match in any case */
say '['IniGet('Italic', h)']'                     /* absent: empty */
say IniGet('Colour', 'Network', 'settings.ini')   /* no such section: 0 */
