call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
size = 'Large'                       /* a variable named like a key */
call IniLoad 'display', 'names.ini'  /* sets DISPLAY.COLOUR and DISPLAY.Large */
say display.colour display.size      /* red 10: the tail SIZE is 'Large' here too */
say symbol('DISPLAY.FONT-NAME')      /* BAD: 'font-name' cannot be a variable */
drop size
say display.size                     /* DISPLAY.SIZE: that variable was never set */
/* Names that are not REXX symbols: list the keys and read the values. */
n = IniEnum('key.', 'Display', 'names.ini')
do i = 1 to n
  say key.i '=' IniGet(key.i, 'Display', 'names.ini')
end
