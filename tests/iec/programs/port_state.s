; Stores what it finds on VIA2 port B at $0500 (motor, LED, write protect
; as the code sees them at its start), then looks for a sync for about
; 200 ms without touching the motor: $0501 = 1 when one passed under the
; head (the disk turns), 0 when none did. CLK is pulled while it works.
        .segment "CODE"
        sei
        lda #$08        ; CLK OUT
        sta $1800
        lda $1C00
        sta $0500
        lda #0
        sta $0501
        ldy #72
        ldx #0
look:   bit $1C00       ; PB7 = 0 over a sync
        bpl found
        dex
        bne look
        dey
        bne look
        beq done
found:  inc $0501
done:   lda #$00
        sta $1800
        cli
        rts
