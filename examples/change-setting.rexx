/* change-setting.rexx: change one setting safely and check the result.
   Works on app-copy.ini, a copy of app.ini (beside this procedure) made in
   the current directory; app.ini itself is never changed.
   Run from a directory you may write to:  regina /path/to/change-setting.rexx */
signal on syntax

call LoadQuillet
parse source . . script
file = 'app-copy.ini'
call CopyFile left(script, lastpos('/', script))'app.ini', file
say 'Before:'
call ShowFile file

/* IniSet by section and file reads the file, changes the key and saves the
   file in one call, locked against other writers. Its answer:
   0 saved, -1 the file was not written (it is unchanged), -2 out of memory. */
r = IniSet('Level', 'debug', 'Logging', file)
if r <> 0 then call Fail 'IniSet gave' r '- Level was not changed'
say 'IniSet(''Level'', ''debug'', ''Logging'', file) gave' r

/* Read it back from the file to be sure. */
level = IniGet('Level', 'Logging', file)
if level <> 'debug' then call Fail 'Level reads back as' level
say 'Level now reads back as' level

/* A key that the section lacks is added at the end of the section. */
r = IniSet('MaxSizeMB', '50', 'Logging', file)
if r <> 0 then call Fail 'IniSet of a new key gave' r
say 'IniSet of the new key MaxSizeMB gave' r

/* IniDel removes a key by section and file; the same answers as IniSet. */
r = IniDel('Verbose', 'Logging', file)
if r <> 0 then call Fail 'IniDel gave' r
say 'IniDel(''Verbose'', ''Logging'', file) gave' r

say 'After (the comment, the blank lines and the other sections are kept):'
call ShowFile file

/* A file that cannot be written answers -1, and nothing is changed. */
r = IniSet('Level', 'debug', 'Logging', 'no-such-directory/app.ini')
say 'IniSet into a file in a missing directory gave' r
if r <> -1 then call Fail 'expected -1, got' r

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
