/* migrate-section.rexx: rename a section: copy it to the new name, then
   remove the old one.
   Works on monitor-migrated.ini, a copy of monitor.ini (the sample beside
   this procedure) made in the current directory: its section Mailer
   becomes Notify. A second run finds nothing left to migrate.
   Run from a directory you may write to:  regina /path/to/migrate-section.rexx */
signal on syntax

call LoadQuillet
parse source . . script
here = left(script, lastpos('/', script))
file = 'monitor-migrated.ini'
call CopyFile here'monitor.ini', file

do run = 1 to 2
  say 'Run' run':' Migrate(file, 'Mailer', 'Notify')
end

n = IniEnumSections('sect.', file)
list = ''
do i = 1 to n
  list = list sect.i
end
say 'Sections now:' strip(list)
if n <> 3 | sect.3 <> 'Notify' then call Fail 'expected Agent, Alerts and Notify'
if IniGet('Relay', 'Notify', file) <> 'mail.example.org' then call Fail 'Notify.Relay missing'
if IniOpen('Mailer', file) <> 0 then call Fail 'Mailer is still there'
say 'The result,' file':'
call ShowFile file
call IniDropFuncs
exit 0

/* Copies section `old` of `file` to section `new` and removes `old`. The
   old section is removed only once the copy is saved: a failed copy leaves
   the file as it was. IniCopy copies keys: the old section's comment lines
   go with it. */
Migrate: procedure
  parse arg file, old, new
  h = IniOpen(old, file)
  if h = 0 then return 'no section' old': nothing to migrate'
  if h < 0 then return 'IniOpen gave' h
  /* IniCopy answers a number above 0 when the file was written. */
  copied = IniCopy(h, new, file)
  call IniClose h
  if copied <= 0 then return 'IniCopy gave' copied': nothing changed'
  /* IniDelSection answers 0 once the file no longer holds the section,
     -1 when the file could not be written (it is then unchanged). */
  removed = IniDelSection(old, file)
  if removed <> 0 then return 'copied to' new', but IniDelSection gave' removed
  return old 'is now' new

LoadQuillet:
  r = RxFuncAdd('IniLoadFuncs', 'quillet', 'INILOADFUNCS')
  if r <> 0 & r <> 10 then call Fail 'cannot load the quillet library (RxFuncAdd gave' r')'
  call IniLoadFuncs
  return

CopyFile: procedure
  parse arg from, to
  if stream(from, 'c', 'query exists') = '' then call Fail 'no file' from
  data = charin(from, 1, chars(from))
  call stream from, 'c', 'close'
  call stream to, 'c', 'open write replace'
  call charout to, data
  call stream to, 'c', 'close'
  return

ShowFile: procedure
  parse arg file
  do while lines(file) > 0
    say '    |' strip(linein(file), 'T', '0d'x)
  end
  call stream file, 'c', 'close'
  return

Fail:
  say 'FAILED:' arg(1)
  exit 1

syntax:
  say 'FAILED: REXX error' rc 'in line' sigl':' errortext(rc)
  exit 1
