# setjmp/longjmp for the UEFI x64 calling convention (argument 1 in rcx, 2 in rdx). The buffer
# holds rbx rbp rdi rsi r12-r15, the caller's rsp, the return address, MXCSR, the x87
# control word and xmm6-xmm15.
        .text
        .globl  setjmp
        .p2align 4
setjmp:
        movq    %rbx, 0(%rcx)
        movq    %rbp, 8(%rcx)
        movq    %rdi, 16(%rcx)
        movq    %rsi, 24(%rcx)
        movq    %r12, 32(%rcx)
        movq    %r13, 40(%rcx)
        movq    %r14, 48(%rcx)
        movq    %r15, 56(%rcx)
        leaq    8(%rsp), %rdx
        movq    %rdx, 64(%rcx)
        movq    (%rsp), %rdx
        movq    %rdx, 72(%rcx)
        stmxcsr 80(%rcx)
        fnstcw  84(%rcx)
        movdqu  %xmm6, 96(%rcx)
        movdqu  %xmm7, 112(%rcx)
        movdqu  %xmm8, 128(%rcx)
        movdqu  %xmm9, 144(%rcx)
        movdqu  %xmm10, 160(%rcx)
        movdqu  %xmm11, 176(%rcx)
        movdqu  %xmm12, 192(%rcx)
        movdqu  %xmm13, 208(%rcx)
        movdqu  %xmm14, 224(%rcx)
        movdqu  %xmm15, 240(%rcx)
        xorl    %eax, %eax
        ret

        .globl  longjmp
        .p2align 4
longjmp:
        movl    %edx, %eax
        testl   %eax, %eax
        jnz     1f
        movl    $1, %eax
1:
        movq    0(%rcx), %rbx
        movq    8(%rcx), %rbp
        movq    16(%rcx), %rdi
        movq    24(%rcx), %rsi
        movq    32(%rcx), %r12
        movq    40(%rcx), %r13
        movq    48(%rcx), %r14
        movq    56(%rcx), %r15
        ldmxcsr 80(%rcx)
        fldcw   84(%rcx)
        movdqu  96(%rcx), %xmm6
        movdqu  112(%rcx), %xmm7
        movdqu  128(%rcx), %xmm8
        movdqu  144(%rcx), %xmm9
        movdqu  160(%rcx), %xmm10
        movdqu  176(%rcx), %xmm11
        movdqu  192(%rcx), %xmm12
        movdqu  208(%rcx), %xmm13
        movdqu  224(%rcx), %xmm14
        movdqu  240(%rcx), %xmm15
        movq    64(%rcx), %rsp
        jmpq    *72(%rcx)
