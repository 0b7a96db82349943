call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniGet('Colour', 'Network', 'settings.ini')     /* 0: no such section */
say IniError()
say IniSet('a=b', 'x', 'Display', 'settings.ini')   /* -5: refused */
say IniError()
say IniSave(99)                                     /* -1 */
say IniError()
say IniGet('Colour', 'Display', 'settings.ini')     /* a success */
say '['IniError()']'
