/* migrate-section.rexx: rename a section in place with IniRenameSection.
   Its header gets the new name; its keys (repeated ones too), comments and
   blank lines, and every other line of the file, stay as they were.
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
if n <> 3 | sect.2 <> 'Notify' then call Fail 'expected Agent, Notify and Alerts'
if IniGet('Relay', 'Notify', file) <> 'mail.example.org' then call Fail 'Notify.Relay missing'
if IniOpen('Mailer', file) <> 0 then call Fail 'Mailer is still there'
say 'The result,' file':'
call ShowFile file
call IniDropFuncs
exit 0

/* Renames section `old` of `file` to `new`: one save of the file, under
   the writers' lock, so that other procedures see the old file or the
   renamed one, never a part of either. */
Migrate: procedure
  parse arg file, old, new
  /* IniRenameSection answers 0 once renamed; -1 with the reason in
     IniError() when it was not (no such section, the new name taken, the
     file could not be written: it is then unchanged). */
  if IniRenameSection(old, new, file) = 0 then return old 'is now' new
  return 'not renamed:' IniError()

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
