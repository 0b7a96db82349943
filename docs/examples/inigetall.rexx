call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
n = IniGetAll('ext.', 'extension', 'PHP', 'php.ini')
say n 'extensions:'
do i = 1 to ext.0
  say '  ' ext.i
end
say IniGet('extension', 'PHP', 'php.ini')                   /* the first only */
say IniGetAll('ext.', 'zend_extension', 'PHP', 'php.ini') ext.0  /* none: 0 0 */
