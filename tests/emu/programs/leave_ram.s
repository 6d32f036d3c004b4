; Calls a ROM routine, which this drive does not have.
        .segment "CODE"
        nop
        jsr $F8E0
        rts
