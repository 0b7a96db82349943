/* edit-with-handle.rexx: make several changes to a section, then save once.
   Opens the Server section of app-copy.ini (a copy of app.ini made in the
   current directory), changes keys in memory through the handle, and writes
   them with one IniSave. app.ini itself is never changed.
   Run from a directory you may write to:  regina /path/to/edit-with-handle.rexx */
signal on syntax

call LoadQuillet
parse source . . script
file = 'app-copy.ini'
call CopyFile left(script, lastpos('/', script))'app.ini', file

server = IniOpen('Server', file)
if server <= 0 then call Fail 'IniOpen gave' server
say 'IniOpen(''Server'') gave handle' server

/* On a handle, IniSet and IniDel change only the copy in memory (answer 0). */
call Check IniSet('Port', '8443', server), 'IniSet Port'
call Check IniSet('Host', 'orders2.example.org', server), 'IniSet Host'
call Check IniSet('Timeout', '30', server), 'IniSet Timeout'
call Check IniDel('Secure', server), 'IniDel Secure'
say 'Four changes made in memory; the file still says Port =',
    IniGet('Port', 'Server', file)

/* One save writes them all: 0 written, -1 not written. */
r = IniSave(server)
if r <> 0 then call Fail 'IniSave gave' r
say 'IniSave gave 0; the file now says Port =' IniGet('Port', 'Server', file)
call IniClose server

say 'The file after the save: Host and Port rewritten in place, the line of'
say 'Secure gone, the new key Timeout at the end of the section:'
call ShowFile file
if IniGet('Timeout', 'Server', file) <> 30 then call Fail 'Timeout was not saved'
if IniBool('Secure', 'Server', file) <> -1 then call Fail 'Secure was not deleted'
call IniDropFuncs
exit 0

Check:
  if arg(1) <> 0 then call Fail arg(2) 'gave' arg(1)
  return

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
