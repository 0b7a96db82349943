/* print-file.rexx: print every section and key of an INI file.
   Prints app.ini (the sample beside this procedure) or the file named as the
   argument, as the library reads it: sections in file order, keys in section
   order, each with its value. Nothing is written.
   Run:  regina /path/to/print-file.rexx [file]                             */
signal on syntax

call LoadQuillet
parse source . . script
sample = left(script, lastpos('/', script))'app.ini'
parse arg file
if file = '' then file = sample

/* IniEnumSections: the count of header lines, however many (0 also for a
   missing file), or -2 when memory ran out (then no variable is set). A
   header [] is listed as an empty name. */
n = IniEnumSections('sect.', file)
if n < 0 then call Fail 'IniEnumSections of' file 'gave' n
say file 'has' n 'sections'
seen. = 0
keys = 0
do i = 1 to n
  name = sect.i
  folded = translate(name)   /* names match without regard to case */
  if seen.folded then do
    say '['name'] again: only its first header is ever read'
    iterate
  end
  seen.folded = 1
  say '['name']'
  h = IniOpen(name, file)
  if h <= 0 then call Fail 'IniOpen of' name 'gave' h
  count = IniEnum('key.', h)
  do k = 1 to count
    say '   ' key.k '=' IniGet(key.k, h)
  end
  keys = keys + count
  call IniClose h
end
say keys 'keys in all'
if file = sample & (n <> 3 | keys <> 7) then
  call Fail 'expected 3 sections and 7 keys in the sample'
call IniDropFuncs
exit 0

LoadQuillet:
  r = RxFuncAdd('IniLoadFuncs', 'quillet', 'INILOADFUNCS')
  if r <> 0 & r <> 10 then call Fail 'cannot load the quillet library (RxFuncAdd gave' r')'
  call IniLoadFuncs
  return

Fail:
  say 'FAILED:' arg(1)
  exit 1

syntax:
  say 'FAILED: REXX error' rc 'in line' sigl':' errortext(rc)
  exit 1
