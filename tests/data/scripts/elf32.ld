/* A 32-bit ELF program in two memory regions, with its symbols, memory,
   text and data in files of their own. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
EXTERN(_start)
INCLUDE elf32-symbols.ld

MEMORY
{
  rom (rx) : ORIGIN = 0x8048000, LENGTH = 1M
  INCLUDE elf32-ram.ld
}

PHDRS
{
  headers PT_PHDR PHDRS;
  text PT_LOAD FILEHDR PHDRS FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = 0x8048000 + SIZEOF_HEADERS;
  .text : {
    KEEP(*(.init))
    INCLUDE elf32-text.ld
    __text_end = .;
  } > rom :text = 0x90909090
  .rodata : { *(.rodata .rodata.*) } > rom :text
  INCLUDE elf32-data.ld
  ASSERT(SIZEOF(.text) > 0, "no code")
  /DISCARD/ : { *(.comment .note.GNU-stack) }
}

VERSION { LIB_1 { global: start; local: *; }; }
