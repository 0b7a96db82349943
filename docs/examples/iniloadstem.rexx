call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
call lineout 'smb.ini', '[global]'
call lineout 'smb.ini', 'server string = Samba on %h'
call lineout 'smb.ini', 'workgroup = HOME'
call lineout 'smb.ini'
say IniLoad('global', 'smb.ini', 'smb') > 0   /* 1: loaded */
k = 'SERVER STRING'
say smb.k
say smb.workgroup
