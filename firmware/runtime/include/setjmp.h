/* Non-local jumps for the UEFI x64 calling convention: rbx, rbp, rdi, rsi, r12-r15, rsp,
   the return address, MXCSR/x87 control words and xmm6-xmm15 are saved. */
#ifndef AM4_RT_SETJMP_H
#define AM4_RT_SETJMP_H
#ifdef __cplusplus
extern "C" {
#endif
typedef __attribute__((aligned(16))) unsigned long long jmp_buf[32];
int setjmp(jmp_buf env) __attribute__((returns_twice));
__attribute__((noreturn)) void longjmp(jmp_buf env, int value);
#ifdef __cplusplus
}
#endif
#endif
