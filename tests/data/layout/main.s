# The first object of the layout test: code, read-only data, data, zeroed
# data and constructor tables in sections of their own.  Sizes and
# alignments are fixed here, so that the expected layout can be worked out
# by hand.
	.section .text,"ax",@progbits
	.balign 16
main:
	.skip 0x22, 0x90

	.section .text.startup,"ax",@progbits
	.balign 16
	.skip 0x10, 0x90

	.section .text.b,"ax",@progbits
	.balign 4
	.skip 6, 0x90

	.section .text.a,"ax",@progbits
	.balign 8
	.skip 0xc, 0x90

	.section .rodata,"a",@progbits
	.balign 4
	.asciz "hello, layout"

	.section .data,"aw",@progbits
	.balign 4
	.long 1, 2

	.section .data.counter,"aw",@progbits
	.balign 4
	.long 3

	.section .bss,"aw",@nobits
	.balign 8
	.skip 0x20

	.section .init_array,"aw",@init_array
	.balign 4
	.long 0

	.section .init_array.00100,"aw",@init_array
	.balign 4
	.long 0

	.ident "layout test"

	.section .note.GNU-stack,"",@progbits
