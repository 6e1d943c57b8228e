*(.text .text.* SORT(.text.sorted.*))
*(EXCLUDE_FILE(crtend.o) .ctors)
