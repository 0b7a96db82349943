/* The library loaded under each letter case of its module name that the
   interpreter resolves: IniLoadFuncs registers every function against the
   module quillet, so the functions are callable whichever spelling the
   procedure used, they reach the same library (its handle counter goes
   on), and IniDropFuncs takes them all away again. */
signal on syntax
signal on novalue
failures = 0

names = 'IniEnum IniGet IniBool IniDel IniSet IniEnumSections IniOpen',
        'IniClose IniSave IniCopy IniLoad IniDropFuncs IniDelSection IniError'
spellings = 'quillet QUILLET Quillet qUILLET'
last = 0
do i = 1 to words(spellings)
  module = word(spellings, i)
  added = RxFuncAdd('IniLoadFuncs', module, 'INILOADFUNCS')
  why = 'ooRexx looks for lib' || module || '.so with the letter case kept',
        'and finds no library under that name'
  if module \== 'quillet' then if ooRexxOwn('RxFuncAdd with module' module, why) then do
    /* The failed RxFuncAdd left its registration in rxapi: take it away
       before the next spelling. */
    call RxFuncDrop 'IniLoadFuncs'
    iterate
  end
  call check 'RxFuncAdd with module' module, added, 0
  call IniLoadFuncs
  call check 'registered after loading as' module, registered(names 'IniLoadFuncs'), names 'IniLoadFuncs'
  h = IniOpen('A', '', 'create')
  call check 'IniOpen through' module 'counts on', h > last, 1
  call check 'IniSet through' module, IniSet('k', module, h), 0
  call check 'IniGet through' module, IniGet('k', h), module
  call check 'IniClose through' module, IniClose(h), 0
  last = h
  call IniDropFuncs
  call check 'registered after IniDropFuncs, loaded as' module, registered(names 'IniLoadFuncs'), ''
  call check 'IniGet after IniDropFuncs, loaded as' module, syntaxOf("v = IniGet('k', 1)"), 43
end

if failures > 0 then exit 1
say 'module name case: ok'
exit 0

/* The names of the list that RxFuncQuery shows as registered. */
registered: procedure
  parse arg list
  found = ''
  do i = 1 to words(list)
    if RxFuncQuery(word(list, i)) = 0 then found = found word(list, i)
  end
  return strip(found)
