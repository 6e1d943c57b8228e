# The second object of the layout test.
	.section .text,"ax",@progbits
	.balign 4
	.skip 0x11, 0x90

	.section .text.hot,"ax",@progbits
	.balign 32
	.skip 8, 0x90

	.section .data,"aw",@progbits
	.balign 16
	.byte 1, 2, 3

	.section .bss.zeroed,"aw",@nobits
	.balign 4
	.skip 0x40

	.section .init_array,"aw",@init_array
	.balign 4
	.long 0

	.section .note.GNU-stack,"",@progbits
