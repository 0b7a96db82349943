/* migrate-many.rexx: a migration of many sections, written in one step.
   Works on monitor-v2.ini, a copy of monitor.ini (the sample beside this
   procedure) made in the current directory. Every section gets
   Version = 2, the mail keys of [Mailer] move to a new section [Smtp],
   and [Mailer] is renamed [Notify]. Inside a transaction (IniBegin ...
   IniCommit) every change goes to a copy of the file that only this
   procedure sees; IniCommit then writes them all in one replace. Other
   procedures read the old file until then, and a failure half-way leaves
   the file as it was: IniRollback drops the changes.
   Run from a directory you may write to:  regina /path/to/migrate-many.rexx */
signal on syntax

call LoadQuillet
parse source . . script
here = left(script, lastpos('/', script))
file = 'monitor-v2.ini'
call CopyFile here'monitor.ini', file

if IniBegin(file) <> 0 then call Fail 'no transaction:' IniError()
result = Migrate(file)
if result <> '' then do
  call IniRollback file
  call Fail 'migration stopped, nothing written:' result
end
if IniCommit(file) <> 0 then call Fail 'not written:' IniError()
say 'Migrated in one write. The result,' file':'
call ShowFile file
if IniGet('Relay', 'Smtp', file) <> 'mail.example.org' then call Fail 'Smtp.Relay missing'
if IniGet('Version', 'Agent', file) <> 2 then call Fail 'Agent.Version missing'
call IniDropFuncs
exit 0

/* Every change of the migration; '' when all of them answered success. */
Migrate: procedure
  parse arg file
  n = IniEnumSections('sect.', file)
  do i = 1 to n
    if IniSet('Version', '2', sect.i, file) <> 0 then return 'Version in' sect.i':' IniError()
  end
  do key = 1 to words('Relay Port From')
    name = word('Relay Port From', key)
    value = IniGet(name, 'Mailer', file, '')
    if IniSet(name, value, 'Smtp', file) <> 0 then return 'Smtp' name':' IniError()
    if IniDel(name, 'Mailer', file) <> 0 then return 'Mailer' name':' IniError()
  end
  if IniRenameSection('Mailer', 'Notify', file) <> 0 then return 'rename:' IniError()
  return ''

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
