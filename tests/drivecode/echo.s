; echo: a drive program for the link's tests. Requests of 4 bytes:
;   op_echo, count (16 bits, 1-1024), seed: replies with status 1 and count
;   bytes seed, seed+3, seed+6, ... sent from $0800-1-count on.
;   op_still: replies with one byte (the seed) after waiting `count` ms.
;   Anything else: back to the DOS.
.include "common.inc"

op_echo         = $10
op_still        = $20
request         = zp_program
pointer         = zp_program+4

.segment "CODE"

        jmp start

.include "link.inc"
.include "disk.inc"
.include "program.inc"

serve:  ldy #4
        jsr link_receive
        lda request
        cmp #op_echo
        beq echo
        cmp #op_still
        beq still
        jmp program_exit

echo:   sec                     ; pointer = $0800 - count
        lda #0
        sbc request+1
        sta pointer
        lda #$08
        sbc request+2
        sta pointer+1
        lda pointer             ; the status before the bytes
        bne :+
        dec pointer+1
:       dec pointer
        ldy #0
        lda #1
        sta (pointer),y
        lda pointer             ; keep where the reply starts
        pha
        lda pointer+1
        pha
        inc pointer
        bne :+
        inc pointer+1
:       lda request+3
@fill:  sta (pointer),y
        clc
        adc #3
        inc pointer
        bne @fill
        inc pointer+1
        ldx pointer+1
        cpx #$08
        bne @fill
        pla
        tax
        pla
        tay
        txa
        jsr link_send
        jmp serve

still:  lda request+1
        jsr delay_ms
        lda request+3
        sta $07FF
        lda #$07
        ldy #$FF
        jsr link_send
        jmp serve

        program_start
        jmp serve
