/* One thread of threads_test.rexx: `rounds` times a by-name IniSet of its
   own section of the shared file, and a section of its own file opened,
   changed, read, listed into variables and saved by handle. Answers 'ok'
   or the first wrong answer, then '|' and the handles it was given. */
use arg id, rounds
status = 'ok'
given = ''
do j = 1 to rounds
  if IniSet('last', j, 'T' || id, 'shared.ini') \= 0 then call wrong 'by-name IniSet round' j
  h = IniOpen('S', 'own' || id || '.ini', 'create')
  if h <= 0 then call wrong 'IniOpen answered' h
  given = given h
  if IniSet('k', j, h) \= 0 then call wrong 'IniSet by handle round' j
  if IniGet('k', h) \= j then call wrong 'IniGet round' j 'answered' IniGet('k', h)
  if IniError() \== '' then call wrong 'IniError after a success:' IniError()
  drop keys.
  if IniEnum('keys.', h) \= 1 then call wrong 'IniEnum round' j
  if keys.0 \= 1 | keys.1 \== 'k' then call wrong 'IniEnum variables round' j
  call IniGet 'k', 'S', 'missing' || id || '.ini'
  if IniError() == '' then call wrong 'IniError after a failure is empty'
  if IniSave(h) \= 0 then call wrong 'IniSave round' j
  if IniClose(h) \= 0 then call wrong 'IniClose round' j
end
return status || '|' || strip(given)

wrong:
  if status == 'ok' then status = 'thread' id || ':' arg(1)
  return
