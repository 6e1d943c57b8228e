. = DATA_SEGMENT_ALIGN(0x1000, 0x1000);
.data : AT(LOADADDR(.rodata)) {
  __data_load = LOADADDR(.data);
  *(.data .data.*)
  LONG(0)
} > ram AT> rom :data
.bss (NOLOAD) : {
  __bss_start = .;
  *(.bss .bss.*)
  *(COMMON)
  __bss_end = ALIGN(4);
} > ram :data
