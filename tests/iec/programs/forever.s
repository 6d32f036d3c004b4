; Never returns on its own: only a RESET of the bus ends it.
        .segment "CODE"
        sei
        lda #$02        ; holds DATA
        sta $1800
loop:   jmp loop
