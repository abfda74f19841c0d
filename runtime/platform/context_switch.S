# Raw context switch of the fiber layer (x86-64, System V ABI, GNU as).
# Context offsets: rsp 0, rbx 8, rbp 16, r12 24, r13 32, r14 40, r15 48, mxcsr 56, x87 control word 60.

        .text

# void context_switch(Context* save /* rdi */, const Context* load /* rsi */)
        .globl  context_switch
        .type   context_switch, @function
        .p2align 4
context_switch:
        .cfi_startproc
        movq    %rsp, 0(%rdi)
        movq    %rbx, 8(%rdi)
        movq    %rbp, 16(%rdi)
        movq    %r12, 24(%rdi)
        movq    %r13, 32(%rdi)
        movq    %r14, 40(%rdi)
        movq    %r15, 48(%rdi)
        stmxcsr 56(%rdi)
        fnstcw  60(%rdi)

        movq    0(%rsi), %rsp
        movq    8(%rsi), %rbx
        movq    16(%rsi), %rbp
        movq    24(%rsi), %r12
        movq    32(%rsi), %r13
        movq    40(%rsi), %r14
        movq    48(%rsi), %r15
        ldmxcsr 56(%rsi)
        fldcw   60(%rsi)
        ret
        .cfi_endproc
        .size   context_switch, .-context_switch

# Entered by the ret of context_switch on a fresh stack: r12 = entry, r13 = argument.
        .globl  context_start_trampoline
        .type   context_start_trampoline, @function
        .p2align 4
context_start_trampoline:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        movq    %r13, %rdi
        callq   *%r12
        ud2
        .cfi_endproc
        .size   context_start_trampoline, .-context_start_trampoline

        .section .note.GNU-stack,"",@progbits
