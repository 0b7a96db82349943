call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniAdd('extension', 'intl', 'PHP', 'php.ini')   /* 0: added and saved */
h = IniOpen('PHP', 'php.ini')
say IniAdd('extension', 'zip', h)                   /* 0: in memory */
say IniSave(h)                                      /* 0: now in the file */
call IniClose h
call IniGetAll 'ext.', 'extension', 'PHP', 'php.ini'
do i = 1 to ext.0
  say i ext.i
end
