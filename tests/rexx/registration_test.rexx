/* Registering and dropping the functions: IniLoadFuncs, IniDropFuncs,
   what RxFuncQuery shows after each, and SYNTAX 40 when either is given
   an argument. */
signal on syntax
signal on novalue
failures = 0

names = 'IniEnum IniGet IniBool IniDel IniSet IniEnumSections IniOpen',
        'IniClose IniSave IniCopy IniLoad IniDropFuncs IniDelSection IniError',
        'IniRenameSection IniGetAll IniAdd IniBegin IniCommit IniRollback'

/* Before anything is loaded nothing is registered. */
call check 'registered before IniLoadFuncs', registered(names 'IniLoadFuncs'), ''

call check 'RxFuncAdd IniLoadFuncs', RxFuncAdd('IniLoadFuncs', 'quillet', 'INILOADFUNCS'), 0
call check 'IniLoadFuncs registered by the procedure', RxFuncQuery('IniLoadFuncs'), 0

/* With an argument IniLoadFuncs raises SYNTAX 40 and registers nothing. */
call check 'IniLoadFuncs with an argument', syntaxOf("call IniLoadFuncs 'x'"), 40
call check 'IniLoadFuncs with an empty argument', syntaxOf("call IniLoadFuncs ''"), 40
call check 'IniLoadFuncs with an omitted second argument', syntaxOf("call IniLoadFuncs , 'x'"), 40
call check 'registered after a refused IniLoadFuncs', registered(names), ''

/* All of them after IniLoadFuncs; its result is empty. */
loaded = IniLoadFuncs()
call check 'IniLoadFuncs result', loaded, ''
call check 'registered after IniLoadFuncs', registered(names 'IniLoadFuncs'), names 'IniLoadFuncs'
/* Registered means callable: the functions reach the library. */
call check 'IniOpen callable', IniOpen('Display', 'missing.ini'), 0
call check 'IniEnumSections callable', IniEnumSections('S', 'missing.ini'), 0
call check 'IniDelSection callable', IniDelSection('S', 'missing.ini'), 0
call check 'IniGetAll callable', IniGetAll('V.', 'k', 'S', 'missing.ini'), 0
call check 'IniAdd callable', IniAdd('k', 'v', 'S', ''), -1

/* A second IniLoadFuncs is fine and changes nothing. */
call check 'second IniLoadFuncs', syntaxOf('call IniLoadFuncs'), 'none'
call check 'registered after a second IniLoadFuncs', registered(names 'IniLoadFuncs'), names 'IniLoadFuncs'

/* With an argument IniDropFuncs raises SYNTAX 40 and drops nothing. */
call check 'IniDropFuncs with an argument', syntaxOf("call IniDropFuncs 'x'"), 40
call check 'IniDropFuncs with an omitted first argument', syntaxOf("call IniDropFuncs , 'x'"), 40
call check 'registered after a refused IniDropFuncs', registered(names 'IniLoadFuncs'), names 'IniLoadFuncs'

/* IniDropFuncs takes every name away, IniLoadFuncs included. */
dropped = IniDropFuncs()
call check 'IniDropFuncs result', dropped, ''
call check 'registered after IniDropFuncs', registered(names 'IniLoadFuncs'), ''
/* A dropped name is gone: calling it is SYNTAX 43, not a shell command. */
call check 'IniGet after IniDropFuncs', syntaxOf("v = IniGet('k', 1)"), 43
call check 'IniDelSection after IniDropFuncs', syntaxOf("v = IniDelSection('S', 'missing.ini')"), 43
call check 'IniGetAll after IniDropFuncs', syntaxOf("v = IniGetAll('V.', 'k', 'S', 'missing.ini')"), 43
call check 'IniAdd after IniDropFuncs', syntaxOf("v = IniAdd('k', 'v', 'S', '')"), 43
call check 'IniLoadFuncs after IniDropFuncs', syntaxOf('call IniLoadFuncs'), 43
call check 'second IniDropFuncs', syntaxOf('call IniDropFuncs'), 43

/* The library stays loaded: registering it again works, and its state
   (the handle counter) lives on. */
call check 'RxFuncAdd again', RxFuncAdd('IniLoadFuncs', 'quillet', 'INILOADFUNCS'), 0
call IniLoadFuncs
call check 'registered after loading again', registered(names 'IniLoadFuncs'), names 'IniLoadFuncs'
first = IniOpen('A', '', 'create')
second = IniOpen('A', '', 'create')
call check 'handles count on after a reload', second, first + 1
call IniClose first
call IniClose second
call IniDropFuncs

if failures > 0 then exit 1
say 'registration: ok'
exit 0

/* The names of the list that RxFuncQuery shows as registered. */
registered: procedure
  parse arg list
  found = ''
  do i = 1 to words(list)
    if RxFuncQuery(word(list, i)) = 0 then found = found word(list, i)
  end
  return strip(found)
