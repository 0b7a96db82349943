/* QUILLET, handle numbers: opens N sections (N at most 32,767, every     */
/* number in use at the end) and compares the time per open of all of     */
/* them with that of the first hundred. A free number and the end of the  */
/* list of open sections are found at once, so the two stay close.        */
/* usage: regina handles.rexx FILE N                                      */
/* Needs LD_LIBRARY_PATH to hold the directory of libquillet.so. Prints   */
/* the figures; fails only when an open fails, never on a time.           */
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
parse arg file n .
if n = '' then n = 32767
first = min(100, n)
call time 'R'
do i = 1 to n
  h = IniOpen('a', file)
  if h \= i then do
    say 'open' i 'answered' h IniError()
    exit 1
  end
  if i = first then firstTime = time('E')
end
total = time('E')
perFirst = firstTime / first
perAll = total / n
say 'first' first 'opens:' format(perFirst * 1e6, , 1) 'us per open'
say 'all' n 'opens:' format(perAll * 1e6, , 1) 'us per open, ratio' format(perAll / max(perFirst, 1e-9), , 2)
/* With every number open, the next open finds none free. */
if n = 32767 then do
  h = IniOpen('a', file)
  say 'one more open answers' h '(every number is open)'
  if h \= -2 then exit 1
end
exit 0
