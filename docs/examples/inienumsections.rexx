call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
n = IniEnumSections('sect.', 'settings.ini')
do i = 1 to sect.0
  say i sect.i
end
say IniEnumSections('none.', 'missing.ini') none.0
