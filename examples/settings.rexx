/* Open sections of settings.ini, show the handles, and drop the functions. */
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs

h = IniOpen('Display', 'settings.ini')
say 'Display opened as handle' h
say 'Colour is' IniGet('Colour', h)
g = IniOpen('Network', 'settings.ini')
say 'Network (missing) gives' g
n = IniOpen('Network', 'settings.ini', 'create')
say 'Network created in memory as handle' n
call IniClose h
call IniClose n
call IniDropFuncs
