/* A long run in one process: mixed calls of every kind on a file of 300
   keys in 5 sections, each answer checked against a model of the file.
   The resident memory of the process is read after MARK calls and at the
   end; the run fails when it grew by more than 5 percent in between.

   usage: regina long_run.rexx [CALLS [MARK]]   (default 100000 and 10000)
   Runs in the current directory, which it fills with long.ini. */
signal on syntax
signal on novalue
parse arg calls mark .
if calls = '' then calls = 100000
if mark = '' then mark = 10000
if mark > calls then mark = calls

call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs

file = 'long.ini'
nsec = 5
nkey = 60
call random 1, 1, 20261216          /* a fixed seed: the same run every time */

/* The file, written with CR LF line ends, and the model of it:
   model.s.k the value of key k (1..nkey) of section s, order.s the names
   of the section's keys in file order. A deleted key has model '' and is
   not in order.s. */
call stream file, 'c', 'open write replace'
call charout file, '; a file for the long run' || '0d0a'x
do s = 1 to nsec
  call charout file, '0d0a'x || '[Sec' || s || ']' || '0d0a'x
  order.s = ''
  do k = 1 to nkey
    name = keyName(k)
    model.s.k = 'v' || s || '.' || k
    order.s = order.s name
    call charout file, name '=' model.s.k || '0d0a'x
  end
end
call stream file, 'c', 'close'

done = 0                            /* calls made */
step = 0
rssMark = 0
do while done < calls
  step = step + 1
  s = random(1, nsec)
  k = random(1, nkey)
  sec = 'Sec' || s
  name = keyName(k)
  select
    when step // 10 < 3 then do     /* by-name get */
      call check IniGet(name, sec, file), model.s.k, 'IniGet' name sec
      done = done + 1
    end
    when step // 10 = 3 then do     /* by-name set */
      v = newValue(done)
      if model.s.k == '' then order.s = order.s name
      call check IniSet(name, v, sec, file), 0, 'IniSet' name sec
      model.s.k = v
      done = done + 1
    end
    when step // 10 = 4 then do     /* by-name boolean */
      call check IniBool(name, sec, file), boolOf(model.s.k), 'IniBool' name sec
      done = done + 1
    end
    when step // 10 = 5 then do     /* a handle: open, set, get, save, close */
      h = IniOpen(sec, file)
      if \ datatype(h, 'W') | h <= 0 then call fail 'IniOpen' sec 'gave' h
      v = newValue(done)
      call check IniSet(name, v, h), 0, 'IniSet' name 'on handle'
      if model.s.k == '' then order.s = order.s name
      model.s.k = v
      k2 = random(1, nkey)
      call check IniGet(keyName(k2), h), model.s.k2, 'IniGet' keyName(k2) 'on handle'
      call check IniSave(h), 0, 'IniSave' sec
      call check IniClose(h), 0, 'IniClose' sec
      done = done + 5
    end
    when step // 10 = 6 then do     /* enumerate the keys */
      drop keys.
      n = IniEnum('keys.', sec, file)
      call check n, words(order.s), 'IniEnum count' sec
      call check keys.0, n, 'IniEnum keys.0' sec
      do j = 1 to n
        call check keys.j, word(order.s, j), 'IniEnum name' j sec
      end
      done = done + 1
    end
    when step // 10 = 7 then do     /* load a whole section */
      call dropSection s
      call check IniLoad(sec, file) > 0, 1, 'IniLoad' sec
      do j = 1 to nkey
        if model.s.j == '' then iterate
        call check value(sec || '.' || keyName(j)), model.s.j, 'IniLoad' keyName(j) sec
      end
      done = done + 1
    end
    when step // 10 = 8 then do     /* delete by name, then enumerate sections */
      if model.s.k \== '' then do
        call check IniDel(name, sec, file), 0, 'IniDel' name sec
        model.s.k = ''
        order.s = delword(order.s, wordpos(name, order.s), 1)
        done = done + 1
      end
      drop sects.
      call check IniEnumSections('sects.', file), nsec, 'IniEnumSections'
      do j = 1 to nsec
        call check sects.j, 'Sec' || j, 'IniEnumSections name' j
      end
      done = done + 1
    end
    otherwise do                    /* by-name get of a key that is absent */
      call check IniGet('absent' || k, sec, file), '', 'IniGet absent'
      call check IniBool('absent' || k, sec, file), -1, 'IniBool absent'
      done = done + 2
    end
  end
  if rssMark = 0 & done >= mark then do
    rssMark = residentKb()
    say 'rss after' done 'calls:' rssMark 'kB'
  end
end
rssEnd = residentKb()
say 'rss after' done 'calls:' rssEnd 'kB'
call IniDropFuncs
if rssEnd > rssMark * 1.05 then call fail 'resident memory grew from' rssMark 'kB to' rssEnd 'kB'
say 'long run: ok,' done 'calls'
exit 0

keyName: return 'k' || right(arg(1), 3, '0')

/* Values of several kinds: plain, with inner blanks and '=', booleans. */
newValue: procedure
  parse arg i
  select
    when i // 7 = 0 then return 'yes'
    when i // 7 = 1 then return 'On'
    when i // 7 = 2 then return 'no'
    when i // 7 = 3 then return 'a b=c' i
    otherwise return 'x' || i
  end

boolOf: procedure
  parse arg v
  if v == '' then return -1       /* a deleted key is absent */
  u = translate(v)
  if u == 'YES' | u == 'ON' then return 1
  return 0

/* Drops the variables that an earlier IniLoad of section s set. */
dropSection:
  do j = 1 to nkey
    call value 'Sec' || arg(1) || '.' || keyName(j), ''
  end
  return

/* The resident set of this process, from /proc/self/status (read by the
   interpreter itself, so "self" is this process). */
residentKb: procedure
  f = '/proc/self/status'
  rss = 0
  do forever                        /* lines() is 0: the file has no size */
    line = linein(f)
    if stream(f, 's') \= 'READY' then leave
    if word(line, 1) == 'VmRSS:' then rss = word(line, 2)
  end
  call stream f, 'c', 'close'
  if rss = 0 then call fail 'no VmRSS in' f
  return rss

check:
  if arg(1) \== arg(2) then call fail arg(3) 'gave "' || arg(1) || '", expected "' || arg(2) || '"'
  return

fail:
  say 'FAIL:' arg(1)
  exit 1

syntax:
  say 'SYNTAX' rc 'in line' sigl':' errortext(rc)
  exit 1

novalue:
  say 'NOVALUE in line' sigl':' condition('D')
  exit 1
