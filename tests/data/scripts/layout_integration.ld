/* The layout integration test's script: code and read-only data in rom,
   data loaded from rom and run in ram, zeroed data in ram. */
MEMORY
{
  rom (rx) : ORIGIN = 0x10000, LENGTH = 0x200
  ram (rw) : ORIGIN = 0x20000, LENGTH = 0x100
}

SECTIONS
{
  .text : {
    *(.text.startup)
    *(.text.hot .text.hot.*)
    *(SORT_BY_NAME(.text.*))
    *(.text)
    . = ALIGN(16);
    _etext = .;
  } > rom =0x90909090

  .rodata : {
    *(.rodata .rodata.*)
    LONG(_etext - ADDR(.text))
    SQUAD(-1)
    QUAD(-1)
  } > rom

  .init_array : {
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
  } > rom

  .data : {
    _sdata = .;
    *(.data .data.*)
    BYTE(0xab)
    _edata = .;
  } > ram AT> rom

  .bss (NOLOAD) : {
    *(.bss .bss.*)
    . = ALIGN(8);
    _end = .;
  } > ram

  _data_load = LOADADDR(.data);
  _data_size = SIZEOF(.data);
  PROVIDE(_unused = 1);
  ASSERT(_end - ADDR(.bss) <= 0x80, "bss too large")
  ASSERT(SIZEOF(.text) < 0x80, "text too large")

  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
