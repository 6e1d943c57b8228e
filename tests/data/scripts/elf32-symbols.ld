# Symbols of the program, at file level.
__stack_size = 0x4000;
PROVIDE(__heap_start = __bss_end);
ASSERT(__stack_size >= 0x1000, "stack too small")
