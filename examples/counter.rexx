/* counter.rexx: add 1 to a counter that several procedures may change at once.
   Adds 1 to Count in the Counter section of counter-copy.ini, a copy of
   counter.ini (beside this procedure) made in the current directory, or of
   the file named as the argument, which is then counted in itself (and
   created when it does not exist). Prints the new count.
   Run from a directory you may write to:  regina /path/to/counter.rexx [file]
   Run it many times at once on one file: no count is lost. */
signal on syntax

call LoadQuillet
parse arg file
if file = '' then do
  parse source . . script
  file = 'counter-copy.ini'
  call CopyFile left(script, lastpos('/', script))'counter.ini', file
end

/* A by-name IniGet followed by a by-name IniSet would lose counts: two
   procedures could both read 41 and both write 42. IniOpen with the option
   lock takes the writers' lock of the file before it reads the section,
   and the handle holds it until IniSave: no other process, and no other
   thread of a program that runs procedures on threads, can save the file
   in between. 'create' makes the section when the file lacks it.
   The answer: a handle; -1 the lock could not be had (another process or
   thread held it for 30 s, or the directory is missing), and nothing was
   opened. */
counter = IniOpen('Counter', file, 'create lock')
if counter <= 0 then call Fail 'IniOpen gave' counter':' IniError()

/* Read, change and save at once: while the handle is open, every other
   procedure that saves this file waits. */
count = IniGet('Count', counter, , 0)
if datatype(count, 'W') = 0 then do
  call IniClose counter                    /* lets go of the lock */
  call Fail 'Count is not a whole number:' count
end
call IniSet 'Count', count + 1, counter

/* IniSave writes under the held lock, then lets go of it (whatever it
   answers): 0 written, -1 not written (the file is unchanged). */
r = IniSave(counter)
if r <> 0 then call Fail 'IniSave gave' r':' IniError()
call IniClose counter

say 'Count was' count'; it is now' IniGet('Count', 'Counter', file)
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

Fail:
  say 'FAILED:' arg(1)
  exit 1

syntax:
  say 'FAILED: REXX error' rc 'in line' sigl':' errortext(rc)
  exit 1
