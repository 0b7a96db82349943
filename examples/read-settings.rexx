/* read-settings.rexx: read settings with defaults, and record a change.
   Reads the Server, Logging and Cache sections of app-settings.ini, a copy
   of app.ini (the sample beside this procedure) made in the current
   directory, or of the file named as the argument. Every setting that is
   missing takes a default. Then it records when the service last started.
   Run from a directory you may write to:  regina /path/to/read-settings.rexx [file] */
signal on syntax

call LoadQuillet
parse source . . script
parse arg from
if from = '' then from = left(script, lastpos('/', script))'app.ini'
file = 'app-settings.ini'
call CopyFile from, file
say 'Reading a copy of' substr(from, lastpos('/', from) + 1)

/* IniGet with a fourth argument answers it when the key is absent, and
   also when the section or the whole file is missing or cannot be read.
   A key that is there with an empty value reads as ''. */
host    = IniGet('Host', 'Server', file, 'localhost')
port    = IniGet('Port', 'Server', file, 80)
timeout = IniGet('Timeout', 'Server', file, 60)
say 'Server:  Host='host 'Port='port 'Timeout='timeout '(Timeout: default)'

/* Many keys of one section: open it once and read through the handle
   (the third argument then stays empty). IniBool has no default: -1 says
   that the key is absent, or that no section is open under the handle. */
logging = IniOpen('Logging', file)
level   = IniGet('Level', logging, , 'warning')
verbose = Switch(logging, 'Verbose', 0)
call IniClose logging
say 'Logging: Level='level 'Verbose='verbose

/* The whole section is missing: every setting takes its default. */
size = IniGet('Size', 'Cache', file, 64)
dir  = IniGet('Directory', 'Cache', file, '/var/cache/orders')
say 'Cache:   Size='size 'Directory='dir '(both defaults)'

if host <> 'orders.example.org' | port <> 8080 | timeout <> 60 then
  call Fail 'unexpected Server settings'
if level <> 'info' | verbose <> 0 | size <> 64 | dir <> '/var/cache/orders' then
  call Fail 'unexpected Logging or Cache settings'

/* Record the start: a by-name IniSet saves the file at once and answers
   0 when it was written, -1 when it was not (the file is then unchanged). */
started = date('S') time()
r = IniSet('LastStart', started, 'State', file)
if r <> 0 then do
  say 'The start could not be recorded: IniSet gave' r
  say 'Why:' IniError()
  exit 1
end
say 'Recorded: State.LastStart =' IniGet('LastStart', 'State', file, 'never')
call IniDropFuncs
exit 0

/* 1 for yes or on (in any case), 0 for any other value, the default when
   the key is absent. */
Switch: procedure
  parse arg handle, key, default
  value = IniBool(key, handle)
  if value = -1 then return default
  return value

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

Fail:
  say 'FAILED:' arg(1)
  exit 1

syntax:
  say 'FAILED: REXX error' rc 'in line' sigl':' errortext(rc)
  exit 1
