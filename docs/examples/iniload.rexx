call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniLoad('Printer', 'settings.ini')   /* the handle it had: above 0 */
say printer.name printer.duplex
say IniLoad('Network', 'settings.ini')   /* 0: no such section */
