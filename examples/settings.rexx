/* settings.rexx: a tour of the INI functions on a copy of settings.ini.
   Opens sections (with and without "create"), reads settings with defaults,
   changes one, saves a new section, lists keys and sections, loads a section
   into variables, and shows the file before and after.
   Run it from any directory you may write to:  regina /path/to/settings.rexx
   It works on settings-copy.ini in the current directory and never changes
   settings.ini itself. It exits with 1 when something does not work. */
signal on syntax

call LoadQuillet
parse source . . script
sample = left(script, lastpos('/', script))'settings.ini'
file = 'settings-copy.ini'
call CopyFile sample, file
say 'Working on' file', a copy of' sample':'
call ShowFile file

/* IniOpen gives a handle (a number above 0) for a section the file has. */
display = IniOpen('Display', file)
if display <= 0 then call Fail 'IniOpen of Display gave' display
say 'IniOpen(''Display'') gave handle' display

/* A section the file lacks gives 0, unless "create" is asked for. */
h = IniOpen('Network', file)
if h <> 0 then call Fail 'IniOpen of a missing section gave' h
say 'IniOpen(''Network'') gave 0: the file has no such section'
network = IniOpen('Network', file, 'create')
if network <= 0 then call Fail 'IniOpen with create gave' network
say 'IniOpen(''Network'', ..., ''create'') gave handle' network', a new empty section in memory'

/* Reading through the handle: an absent key reads as '' (IniGet) or -1 (IniBool). */
colour = IniGet('Colour', display)
size = IniGet('Size', display)
bold = IniBool('Bold', display)
italic = IniBool('Italic', display)
if italic = -1 then italic = 0   /* absent: our default is "off" */
say 'Display: Colour='colour 'Size='size 'Bold='bold 'Italic='italic '(Italic absent, default 0)'
if colour <> 'red' | size <> 10 | bold <> 1 then call Fail 'unexpected values read'

/* Change one setting by section and file: read, changed and saved in one call. */
r = IniSet('Size', '12', 'Display', file)
if r <> 0 then call Fail 'IniSet by section and file gave' r
say 'IniSet(''Size'', ''12'', ''Display'', file) gave 0: the file now says Size = 12'
if IniGet('Size', 'Display', file) <> 12 then call Fail 'Size was not stored'
/* The open handle is a snapshot taken before the change. */
say 'The handle opened earlier still reads Size='IniGet('Size', display)

/* Fill the new section and save it: IniSave merges it into the file. */
call IniSet 'Host', 'print.example.org', network
call IniSet 'Port', '631', network
say 'File before IniSave of the Network section:'
call ShowFile file
r = IniSave(network)
if r <> 0 then call Fail 'IniSave gave' r
say 'IniSave gave 0. File after it:'
call ShowFile file

/* List the keys of a section: IniEnum sets stem.1 to stem.n and stem.0. */
n = IniEnum('key.', 'Display', file)
say 'IniEnum found' n 'keys in Display:'
do i = 1 to key.0
  say '   ' key.i '=' IniGet(key.i, 'Display', file)
end
if n <> 3 then call Fail 'IniEnum gave' n

/* List the sections, then load one into variables named section.key. */
n = IniEnumSections('sect.', file)
say 'IniEnumSections found' n 'sections:' sect.1 sect.2 sect.3
if n <> 3 then call Fail 'IniEnumSections gave' n
r = IniLoad('Printer', file)
if r <= 0 then call Fail 'IniLoad gave' r
say 'IniLoad(''Printer'') set Printer.Name='printer.name 'and Printer.Duplex='printer.duplex
if printer.name <> 'lp0' then call Fail 'Printer.Name is' printer.name

call IniClose display
call IniClose network
call IniDropFuncs
say 'Done: settings.ini is unchanged, the changes are in' file'.'
exit 0

/* Registers the functions; stops when the library cannot be found. */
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
