/* The way from a stub to its function the first time (see
   platform/lazy_stubs.inc): r11 holds the function's slot, r10 its library.
   Every register that may carry the caller's arguments (rdi, rsi, rdx, rcx,
   r8, r9, xmm0 to xmm7, and al, which tells a variadic function how many
   vector registers it was given) is kept across the call of
   ech35_lazy_resolve, which returns the function, having filled the slot;
   then the stub's caller goes on into it as if it had called it. Only the
   low 128 bits of the vector registers are kept: a function that takes
   256-bit vector arguments must not be given a stub. */
  .text
  .globl ech35_lazy_bind
  .hidden ech35_lazy_bind
  .type ech35_lazy_bind, @function
  .balign 16
ech35_lazy_bind:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %rax
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq %r10, %rdi
  movq %r11, %rsi
  call ech35_lazy_resolve
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %rax
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  jmp *%r11
  .size ech35_lazy_bind, .-ech35_lazy_bind
  .section .note.GNU-stack,"",@progbits
