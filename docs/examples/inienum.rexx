call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
n = IniEnum('key.', 'Display', 'settings.ini')
say n 'keys:'
do i = 1 to key.0
  say '  ' key.i '=' IniGet(key.i, 'Display', 'settings.ini')
end
