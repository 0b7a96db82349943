/* read-settings.rexx: read settings with defaults.
   Reads the Server, Logging and Cache sections of app.ini (the sample beside
   this procedure, or the file named as the argument) and falls back to a
   default for every setting that is missing. Nothing is written.
   Run:  regina /path/to/read-settings.rexx [file]                          */
signal on syntax

call LoadQuillet
parse arg file
if file = '' then do
  parse source . . script
  file = left(script, lastpos('/', script))'app.ini'
end
say 'Reading' file

/* Open each section once and read it through the handle. A section (or
   file) that is missing gives 0, and every setting then takes its default. */
server = IniOpen('Server', file)
host    = Setting(server, 'Host', 'localhost')
port    = Setting(server, 'Port', '80')
secure  = Switch(server, 'Secure', 0)
timeout = Setting(server, 'Timeout', '60')
call IniClose server

logging = IniOpen('Logging', file)
level   = Setting(logging, 'Level', 'warning')
verbose = Switch(logging, 'Verbose', 0)
call IniClose logging

cache = IniOpen('Cache', file)
say 'IniOpen(''Cache'') gave' cache': the section is missing, defaults apply'
size    = Setting(cache, 'Size', '64')
enabled = Switch(cache, 'Enabled', 1)
call IniClose cache

say 'Server:  Host='host 'Port='port 'Secure='secure 'Timeout='timeout '(Timeout: default)'
say 'Logging: Level='level 'Verbose='verbose
say 'Cache:   Size='size 'Enabled='enabled '(both defaults)'

/* Why the handle: read by section and file, a missing section answers the
   open's status "0", which looks like a value. */
say 'IniGet(''Size'', ''Cache'', file) gives' IniGet('Size', 'Cache', file) '- not a size!'

if host <> 'orders.example.org' | port <> 8080 | secure <> 1 | timeout <> 60 then
  call Fail 'unexpected Server settings'
if level <> 'info' | verbose <> 0 | size <> 64 | enabled <> 1 then
  call Fail 'unexpected Logging or Cache settings'
call IniDropFuncs
exit 0

/* The value of a key, or the default when the section is not open, the key is
   absent or its value is empty. */
Setting: procedure
  parse arg handle, key, default
  if handle <= 0 then return default
  value = IniGet(key, handle)
  if value == '' then return default
  return value

/* 1 for yes or on (in any case), 0 for any other value, the default when absent. */
Switch: procedure
  parse arg handle, key, default
  if handle <= 0 then return default
  value = IniBool(key, handle)
  if value = -1 then return default
  return value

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
