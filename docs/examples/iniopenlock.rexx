call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
/* Add 1 to Size: no other procedure can save settings.ini meanwhile. */
h = IniOpen('Display', 'settings.ini', 'lock')   /* the lock is held from here */
say h
call IniSet 'Size', IniGet('Size', h) + 1, h
say IniSave(h)                                   /* 0: saved; the lock is let go */
say IniGet('Size', 'Display', 'settings.ini')
say IniOpen('Display', 'no/such/dir/x.ini', 'lock')   /* -1: no lock there */
say IniError()
h = IniOpen('Network', 'settings.ini', 'create lock') /* a new section, locked */
say IniClose(h)                                  /* lets go, writes nothing */
say IniOpen('Network', 'settings.ini')           /* 0: still no such section */
