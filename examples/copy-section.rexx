/* copy-section.rexx: move settings from an old file into a new one.
   Copies the Mail section of legacy.ini into app-copy.ini (which lacks it)
   and merges legacy.ini's Database section into the Database section there.
   app-copy.ini is a copy of app.ini made in the current directory; the two
   sample files beside this procedure are never changed.
   Run from a directory you may write to:  regina /path/to/copy-section.rexx */
signal on syntax

call LoadQuillet
parse source . . script
here = left(script, lastpos('/', script))
legacy = here'legacy.ini'
file = 'app-copy.ini'
call CopyFile here'app.ini', file

/* IniCopy copies the keys of an open section into a section of a file and
   saves that file: the answer is a number above 0 when it was written, -1
   when the file was not written, 0 when the target could not be opened. */
mail = IniOpen('Mail', legacy)
if mail <= 0 then call Fail 'IniOpen of Mail in' legacy 'gave' mail
r = IniCopy(mail, 'Mail', file)
if r <= 0 then call Fail 'IniCopy of Mail gave' r
say 'IniCopy of [Mail] gave' r': the section was added to' file
call IniClose mail

/* Into a section that exists: keys of the same name take the old file's
   values, keys only the target has stay, new keys are added at its end. */
say 'Database in' file 'before: Name='IniGet('Name', 'Database', file),
    'User='IniGet('User', 'Database', file)
old = IniOpen('Database', legacy)
if old <= 0 then call Fail 'IniOpen of Database in' legacy 'gave' old
r = IniCopy(old, 'Database', file)
if r <= 0 then call Fail 'IniCopy of Database gave' r
call IniClose old
say 'IniCopy of [Database] gave' r'; after it: Name='IniGet('Name', 'Database', file),
    'User='IniGet('User', 'Database', file) 'Timeout='IniGet('Timeout', 'Database', file)

if IniGet('Sender', 'Mail', file) <> 'orders@example.org' then call Fail 'Mail.Sender missing'
if IniGet('User', 'Database', file) <> 'svc_orders' then call Fail 'Database.User lost'
if IniGet('Name', 'Database', file) <> 'orders_2019' then call Fail 'Database.Name not copied'

say 'The result,' file':'
call ShowFile file
call IniDropFuncs
exit 0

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
