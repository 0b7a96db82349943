call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('Printer', 'settings.ini')
say IniCopy(h, 'Printer', 'backup.ini')     /* a number above 0: written */
say IniCopy(h, 'OldPrinter', 'settings.ini')  /* a section added to settings.ini */
say IniCopy(h, 'Printer')                   /* -5: needs three arguments */
call charout , changestr('0d'x, charin('backup.ini', 1, chars('backup.ini')), '')
