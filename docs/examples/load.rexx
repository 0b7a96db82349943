/* Register IniLoadFuncs, let it register the others, and drop them. */
r = RxFuncAdd('IniLoadFuncs', 'quillet', 'INILOADFUNCS')
if r <> 0 then say 'The library was not found: RxFuncAdd gave' r
call IniLoadFuncs
say 'IniGet registered:' (RxFuncQuery('IniGet') = 0)
call IniDropFuncs
say 'IniGet registered after IniDropFuncs:' (RxFuncQuery('IniGet') = 0)
